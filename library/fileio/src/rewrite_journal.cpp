/*
 * Turns a rewrite journal into bytes and back, so that recovery can tell a whole journal from a
 * cut or foreign one. The layout is a format line, the target's identity, four sizes and digests,
 * the name's length, the name, and a digest of everything before it. The writer and the parser
 * must keep the same field order. Reading from a descriptor gathers the bytes first and then hands
 * them to the parser.
 */
#include "fileio/rewrite_journal.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "fileio/file_content.h"
#include "journal_bytes.h"

namespace tonalyx {
namespace {

using journal_bytes::appendIdentity;
using journal_bytes::appendNumber;
using journal_bytes::Reader;

// Identifies the format; the digest at the end tells a whole journal from a
// cut one.
constexpr std::string_view kFormatFamily = "tonalyx rewrite journal ";
constexpr std::string_view kFormat = "tonalyx rewrite journal 2\n";
// Far more than a header and a file name take.
constexpr std::size_t kMaxJournalBytes = 16 * 1024;

bool startsWith(std::span<const unsigned char> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::vector<unsigned char> serializeJournal(const RewriteJournal& journal) {
  std::vector<unsigned char> bytes(kFormat.begin(), kFormat.end());
  appendIdentity(bytes, journal.target);
  for (const std::uint64_t value : {journal.originalSize, journal.originalDigest, journal.newSize,
                                    journal.newDigest, std::uint64_t{journal.targetName.size()}}) {
    appendNumber(bytes, value);
  }
  bytes.insert(bytes.end(), journal.targetName.begin(), journal.targetName.end());
  // The digest is computed before it is appended, so it covers the format line, fields and name
  // but not itself.
  appendNumber(bytes, bytesDigest(bytes));
  return bytes;
}

JournalReading parseJournal(std::span<const unsigned char> bytes) {
  JournalReading reading;
  if (!startsWith(bytes, kFormat)) {
    // Another version's whole first line; a cut one is merely incomplete.
    if (startsWith(bytes, kFormatFamily) &&
        std::find(bytes.begin() + kFormatFamily.size(), bytes.end(), '\n') != bytes.end()) {
      reading.status = JournalStatus::unknownFormat;
    }
    return reading;
  }
  Reader reader{bytes.subspan(kFormat.size())};
  RewriteJournal& journal = reading.journal;
  std::uint64_t nameSize = 0;
  std::uint64_t digest = 0;
  if (!reader.identity(journal.target) || !reader.number(journal.originalSize) ||
      !reader.number(journal.originalDigest) || !reader.number(journal.newSize) ||
      !reader.number(journal.newDigest) || !reader.number(nameSize) ||
      !reader.text(nameSize, journal.targetName)) {
    // Some journal fields may already be filled here; they count only when the status is complete.
    return reading;
  }
  // Taken before the digest is read, so that it ends where the digest begins.
  const std::size_t covered = kFormat.size() + reader.consumed(bytes.subspan(kFormat.size()));
  // Recovery opens the name relative to the journal's folder, so a slash could lead out of it.
  if (!reader.number(digest) || !reader.atEnd() || digest != bytesDigest(bytes.first(covered)) ||
      journal.targetName.empty() || journal.targetName.find('/') != std::string::npos) {
    return reading;
  }
  reading.status = JournalStatus::complete;
  return reading;
}

// Null means unreadable or too long, which recovery leaves alone, whereas it may delete an old
// incomplete journal.
std::optional<JournalReading> readJournal(int fd) {
  // The extra byte exposes oversized files: 16384 bytes are still parsed, 16385 are refused.
  std::vector<unsigned char> bytes(kMaxJournalBytes + 1);
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t got =
        ::pread(fd, bytes.data() + size, bytes.size() - size, static_cast<off_t>(size));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  // None of ours is that long.
  if (size > kMaxJournalBytes) {
    return std::nullopt;
  }
  bytes.resize(size);
  return parseJournal(bytes);
}

}  // namespace tonalyx
