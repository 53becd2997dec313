/* A fault-injection shim for the tag writer's tests, loaded with LD_PRELOAD.
 *
 * It stands between the process and the C library's file calls and, while
 * armed, counts what is done to regular files (not to memory files, which
 * use no disk):
 *   - bytes written, through write, pwrite, writev, pwritev, sendfile,
 *     copy_file_range and fwrite. Once the byte budget is spent, a write is
 *     cut short at the budget (as a file system that fills up does) and the
 *     next fails with the chosen errno (ENOSPC unless told otherwise);
 *   - operations: each of those calls and each ftruncate, fallocate, fsync,
 *     fdatasync, fchmod, futimens, close and rename on a regular file. The
 *     operation with the chosen number fails with the chosen errno (close
 *     still closes, as Linux's does).
 * Calls the C library makes to itself (fwrite's own write) are not seen;
 * fwrite is counted where it is called.
 *
 * In-process control (a test linked against nothing, found with dlsym):
 *   tonalyx_fault_arm(budget, failOp, errno)   budget < 0: no byte limit;
 *                                              failOp 0: no failing op
 *   tonalyx_fault_disarm()
 *   tonalyx_fault_bytes(), tonalyx_fault_ops() counts since arming
 *   tonalyx_fault_failed()                     whether a fault was injected
 * Control of a whole process (the tonalyx command) through its environment,
 * armed from the start:
 *   TONALYX_FAULT_BYTES=N        byte budget
 *   TONALYX_FAULT_OP=K           the failing operation's number (from 1)
 *   TONALYX_FAULT_ERRNO=E        the errno injected (default ENOSPC)
 *   TONALYX_FAULT_SIGNAL_AT=N    once N bytes are written, raise a signal...
 *   TONALYX_FAULT_SIGNAL=S       ...S (default SIGINT)...
 *   TONALYX_FAULT_SIGNAL_COUNT=C ...C times (default 1), writing on after
 *   TONALYX_FAULT_REPLACE=A:B    just before A is first opened for writing,
 *                                rename B over A (a file replaced after it
 *                                was measured)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

static int armed;
static long long budget = -1;
static long long failOp;
static int faultErrno = ENOSPC;
static long long bytes;
static long long ops;
static int failed;
static long long signalAt = -1;
static int signalNumber = SIGINT;
static int signalCount = 1;
static char replaceTarget[4096];
static char replaceSource[4096];
static __thread int inside; /* our own calls to the C library */

#define REAL(name) real_##name
#define DECLARE_REAL(ret, name, ...)                     \
  static ret (*real_##name)(__VA_ARGS__);                \
  static void load_##name(void) {                        \
    if (real_##name == NULL) {                           \
      *(void**)(&real_##name) = dlsym(RTLD_NEXT, #name); \
    }                                                    \
  }

DECLARE_REAL(ssize_t, write, int, const void*, size_t)
DECLARE_REAL(ssize_t, pwrite, int, const void*, size_t, off_t)
DECLARE_REAL(ssize_t, pwrite64, int, const void*, size_t, off_t)
DECLARE_REAL(ssize_t, writev, int, const struct iovec*, int)
DECLARE_REAL(ssize_t, pwritev, int, const struct iovec*, int, off_t)
DECLARE_REAL(ssize_t, sendfile, int, int, off_t*, size_t)
DECLARE_REAL(ssize_t, sendfile64, int, int, off_t*, size_t)
DECLARE_REAL(ssize_t, copy_file_range, int, off_t*, int, off_t*, size_t, unsigned)
DECLARE_REAL(size_t, fwrite, const void*, size_t, size_t, FILE*)
DECLARE_REAL(int, ftruncate, int, off_t)
DECLARE_REAL(int, ftruncate64, int, off_t)
DECLARE_REAL(int, fallocate, int, int, off_t, off_t)
DECLARE_REAL(int, fsync, int)
DECLARE_REAL(int, fdatasync, int)
DECLARE_REAL(int, fchmod, int, mode_t)
DECLARE_REAL(int, futimens, int, const struct timespec*)
DECLARE_REAL(int, close, int)
DECLARE_REAL(int, rename, const char*, const char*)
DECLARE_REAL(int, renameat, int, const char*, int, const char*)
DECLARE_REAL(int, renameat2, int, const char*, int, const char*, unsigned)
DECLARE_REAL(int, open, const char*, int, ...)
DECLARE_REAL(int, open64, const char*, int, ...)

static long long envNumber(const char* name, long long fallback) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? strtoll(text, NULL, 10) : fallback;
}

__attribute__((constructor)) static void configureFromEnvironment(void) {
  const char* replace = getenv("TONALYX_FAULT_REPLACE");
  if (replace != NULL) {
    const char* colon = strchr(replace, ':');
    if (colon != NULL && (size_t)(colon - replace) < sizeof replaceTarget &&
        strlen(colon + 1) < sizeof replaceSource) {
      memcpy(replaceTarget, replace, (size_t)(colon - replace));
      strcpy(replaceSource, colon + 1);
    }
  }
  budget = envNumber("TONALYX_FAULT_BYTES", -1);
  failOp = envNumber("TONALYX_FAULT_OP", 0);
  faultErrno = (int)envNumber("TONALYX_FAULT_ERRNO", ENOSPC);
  signalAt = envNumber("TONALYX_FAULT_SIGNAL_AT", -1);
  signalNumber = (int)envNumber("TONALYX_FAULT_SIGNAL", SIGINT);
  signalCount = (int)envNumber("TONALYX_FAULT_SIGNAL_COUNT", 1);
  armed = budget >= 0 || failOp > 0 || signalAt >= 0;
}

EXPORT void tonalyx_fault_arm(long long byteBudget, long long failingOp, int error) {
  budget = byteBudget;
  failOp = failingOp;
  faultErrno = error;
  bytes = 0;
  ops = 0;
  failed = 0;
  signalAt = -1;
  armed = 1;
}

EXPORT void tonalyx_fault_disarm(void) { armed = 0; }
EXPORT long long tonalyx_fault_bytes(void) { return bytes; }
EXPORT long long tonalyx_fault_ops(void) { return ops; }
EXPORT int tonalyx_fault_failed(void) { return failed; }

/* A regular file on a file system: memory files (memfd, where F_GET_SEALS
 * answers) take no disk space and are left alone. */
static int isRegular(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && fcntl(fd, F_GET_SEALS) < 0;
}

/* Whether this call on `fd` is watched: armed, a regular file, not ours. */
static int watched(int fd) { return armed && !inside && fd >= 0 && isRegular(fd); }

/* Counts one operation; true when it is the one to fail. */
static int opFails(void) {
  ++ops;
  if (failOp > 0 && ops == failOp) {
    failed = 1;
    return 1;
  }
  return 0;
}

/* How many of `wanted` bytes may be written now; -1 (errno set) for none. */
static ssize_t allowance(size_t wanted) {
  if (opFails()) {
    errno = faultErrno;
    return -1;
  }
  if (budget < 0) {
    return (ssize_t)wanted;
  }
  if (bytes >= budget) {
    failed = 1;
    errno = faultErrno;
    return -1;
  }
  const long long left = budget - bytes;
  return (ssize_t)((long long)wanted < left ? (long long)wanted : left);
}

static void wrote(ssize_t count) {
  if (count <= 0) {
    return;
  }
  const long long before = bytes;
  bytes += count;
  if (signalAt >= 0 && before <= signalAt && bytes > signalAt) {
    signalAt = -1;
    for (int i = 0; i < signalCount; ++i) {
      raise(signalNumber);
    }
  }
}

EXPORT ssize_t write(int fd, const void* data, size_t size) {
  load_write();
  if (!watched(fd)) {
    return REAL(write)(fd, data, size);
  }
  const ssize_t allowed = allowance(size);
  if (allowed < 0) {
    return -1;
  }
  const ssize_t done = REAL(write)(fd, data, (size_t)allowed);
  wrote(done);
  return done;
}

static ssize_t pwriteCommon(ssize_t (*real)(int, const void*, size_t, off_t), int fd,
                            const void* data, size_t size, off_t offset) {
  if (!watched(fd)) {
    return real(fd, data, size, offset);
  }
  const ssize_t allowed = allowance(size);
  if (allowed < 0) {
    return -1;
  }
  const ssize_t done = real(fd, data, (size_t)allowed, offset);
  wrote(done);
  return done;
}

EXPORT ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  load_pwrite();
  return pwriteCommon(REAL(pwrite), fd, data, size, offset);
}

EXPORT ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  load_pwrite64();
  return pwriteCommon(REAL(pwrite64), fd, data, size, offset);
}

/* The first `allowed` bytes of an iovec list, as a new list. */
static int cutVectors(const struct iovec* in, int count, size_t allowed, struct iovec* out) {
  int used = 0;
  for (int i = 0; i < count && allowed > 0 && used < 64; ++i) {
    out[used] = in[i];
    if (out[used].iov_len > allowed) {
      out[used].iov_len = allowed;
    }
    allowed -= out[used].iov_len;
    ++used;
  }
  return used;
}

static size_t vectorSize(const struct iovec* vectors, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    total += vectors[i].iov_len;
  }
  return total;
}

EXPORT ssize_t writev(int fd, const struct iovec* vectors, int count) {
  load_writev();
  if (!watched(fd) || count > 64) {
    return REAL(writev)(fd, vectors, count);
  }
  const ssize_t allowed = allowance(vectorSize(vectors, count));
  if (allowed < 0) {
    return -1;
  }
  struct iovec cut[64];
  const ssize_t done = REAL(writev)(fd, cut, cutVectors(vectors, count, (size_t)allowed, cut));
  wrote(done);
  return done;
}

EXPORT ssize_t pwritev(int fd, const struct iovec* vectors, int count, off_t offset) {
  load_pwritev();
  if (!watched(fd) || count > 64) {
    return REAL(pwritev)(fd, vectors, count, offset);
  }
  const ssize_t allowed = allowance(vectorSize(vectors, count));
  if (allowed < 0) {
    return -1;
  }
  struct iovec cut[64];
  const ssize_t done =
      REAL(pwritev)(fd, cut, cutVectors(vectors, count, (size_t)allowed, cut), offset);
  wrote(done);
  return done;
}

static ssize_t sendfileCommon(ssize_t (*real)(int, int, off_t*, size_t), int to, int from,
                              off_t* offset, size_t count) {
  if (!watched(to)) {
    return real(to, from, offset, count);
  }
  const ssize_t allowed = allowance(count);
  if (allowed < 0) {
    return -1;
  }
  const ssize_t done = real(to, from, offset, (size_t)allowed);
  wrote(done);
  return done;
}

EXPORT ssize_t sendfile(int to, int from, off_t* offset, size_t count) {
  load_sendfile();
  return sendfileCommon(REAL(sendfile), to, from, offset, count);
}

EXPORT ssize_t sendfile64(int to, int from, off_t* offset, size_t count) {
  load_sendfile64();
  return sendfileCommon(REAL(sendfile64), to, from, offset, count);
}

EXPORT ssize_t copy_file_range(int from, off_t* fromOffset, int to, off_t* toOffset, size_t count,
                               unsigned flags) {
  load_copy_file_range();
  if (!watched(to)) {
    return REAL(copy_file_range)(from, fromOffset, to, toOffset, count, flags);
  }
  const ssize_t allowed = allowance(count);
  if (allowed < 0) {
    return -1;
  }
  const ssize_t done =
      REAL(copy_file_range)(from, fromOffset, to, toOffset, (size_t)allowed, flags);
  wrote(done);
  return done;
}

EXPORT size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  load_fwrite();
  if (size == 0 || !watched(fileno(stream))) {
    return REAL(fwrite)(data, size, count, stream);
  }
  const ssize_t allowed = allowance(size * count);
  if (allowed < 0) {
    return 0;
  }
  inside = 1;
  const size_t done = REAL(fwrite)(data, size, (size_t)allowed / size, stream);
  inside = 0;
  wrote((ssize_t)(done * size));
  return done;
}

/* An operation that writes no bytes of its own. */
#define SIMPLE_OP(fd)             \
  if (watched(fd) && opFails()) { \
    errno = faultErrno;           \
    return -1;                    \
  }

EXPORT int ftruncate(int fd, off_t length) {
  load_ftruncate();
  SIMPLE_OP(fd);
  return REAL(ftruncate)(fd, length);
}

EXPORT int ftruncate64(int fd, off_t length) {
  load_ftruncate64();
  SIMPLE_OP(fd);
  return REAL(ftruncate64)(fd, length);
}

EXPORT int fallocate(int fd, int mode, off_t offset, off_t length) {
  load_fallocate();
  SIMPLE_OP(fd);
  return REAL(fallocate)(fd, mode, offset, length);
}

EXPORT int fsync(int fd) {
  load_fsync();
  SIMPLE_OP(fd);
  return REAL(fsync)(fd);
}

EXPORT int fdatasync(int fd) {
  load_fdatasync();
  SIMPLE_OP(fd);
  return REAL(fdatasync)(fd);
}

EXPORT int fchmod(int fd, mode_t mode) {
  load_fchmod();
  SIMPLE_OP(fd);
  return REAL(fchmod)(fd, mode);
}

EXPORT int futimens(int fd, const struct timespec times[2]) {
  load_futimens();
  SIMPLE_OP(fd);
  return REAL(futimens)(fd, times);
}

EXPORT int close(int fd) {
  load_close();
  if (watched(fd) && opFails()) {
    REAL(close)(fd);
    errno = faultErrno;
    return -1;
  }
  return REAL(close)(fd);
}

static int renameFails(void) { return armed && !inside && opFails(); }

EXPORT int rename(const char* from, const char* to) {
  load_rename();
  if (renameFails()) {
    errno = faultErrno;
    return -1;
  }
  return REAL(rename)(from, to);
}

EXPORT int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  load_renameat();
  if (renameFails()) {
    errno = faultErrno;
    return -1;
  }
  return REAL(renameat)(fromFolder, from, toFolder, to);
}

EXPORT int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags) {
  load_renameat2();
  if (renameFails()) {
    errno = faultErrno;
    return -1;
  }
  return REAL(renameat2)(fromFolder, from, toFolder, to, flags);
}

/* TONALYX_FAULT_REPLACE: the swap happens once, before the open. */
static void replaceBeforeWriting(const char* path, int flags) {
  if (replaceTarget[0] == '\0' || (flags & O_ACCMODE) == O_RDONLY ||
      strcmp(path, replaceTarget) != 0) {
    return;
  }
  load_rename();
  REAL(rename)(replaceSource, replaceTarget);
  replaceTarget[0] = '\0';
}

EXPORT int open(const char* path, int flags, ...) {
  load_open();
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  replaceBeforeWriting(path, flags);
  return REAL(open)(path, flags, mode);
}

EXPORT int open64(const char* path, int flags, ...) {
  load_open64();
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = va_arg(arguments, mode_t);
    va_end(arguments);
  }
  replaceBeforeWriting(path, flags);
  return REAL(open64)(path, flags, mode);
}
