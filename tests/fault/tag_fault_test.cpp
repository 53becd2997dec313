// The tag writer under injected faults: for every format, a write that fails
// at every byte offset of everything the writer writes (a full disk), and
// every single file operation failing in turn (an I/O error), must leave the
// original byte-identical, no copy behind, and a reason; or, for an
// operation after the copy has replaced the original, a correctly tagged
// file. Runs with fault_shim preloaded (see fault_shim.c).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "tag_fixtures.h"
#include "tags/atomic_tag_write.h"
#include "tags/tag_io.h"
#include "temp_dir.h"

namespace {

// The shim's controls, found in the process.
struct Shim {
  void (*arm)(long long, long long, int) = nullptr;
  void (*disarm)() = nullptr;
  long long (*bytes)() = nullptr;
  long long (*ops)() = nullptr;
  int (*failed)() = nullptr;

  static const Shim& get() {
    static const Shim shim = [] {
      Shim found;
      *reinterpret_cast<void**>(&found.arm) = ::dlsym(RTLD_DEFAULT, "tonalyx_fault_arm");
      *reinterpret_cast<void**>(&found.disarm) = ::dlsym(RTLD_DEFAULT, "tonalyx_fault_disarm");
      *reinterpret_cast<void**>(&found.bytes) = ::dlsym(RTLD_DEFAULT, "tonalyx_fault_bytes");
      *reinterpret_cast<void**>(&found.ops) = ::dlsym(RTLD_DEFAULT, "tonalyx_fault_ops");
      *reinterpret_cast<void**>(&found.failed) = ::dlsym(RTLD_DEFAULT, "tonalyx_fault_failed");
      return found;
    }();
    return shim;
  }
  bool loaded() const { return arm && disarm && bytes && ops && failed; }
};

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

class TagFault : public ::testing::TestWithParam<tag_test::TagFixture> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Shim::get().loaded()) << "run with LD_PRELOAD=fault_shim";
    fixture_ = GetParam();
    if (!tag_test::available(fixture_)) {
      GTEST_SKIP() << "the " << fixture_.encoder << " command is not installed";
    }
    path_ = folder_.file("track." + fixture_.extension);
    tag_test::writeFixture(fixture_, path_);
    original_ = test_support::readFileBytes(path_);
    ASSERT_FALSE(original_.empty());
    // The audio the original holds, decoded by libsndfile. A header that
    // announces a missing footer means no footer: decoders that believe it
    // skip audio, so the reference is decoded with the flag cleared.
    std::string reference = original_;
    if (fixture_.name == "mp3_missing_footer") {
      reference[5] = static_cast<char>(reference[5] & ~0x10);
    }
    const std::string referencePath = other_.file("reference." + fixture_.extension);
    test_support::writeFileBytes(referencePath, reference);
    referenceAudio_ = tag_test::decodeIndependently(referencePath);
    ASSERT_FALSE(referenceAudio_.empty());
    fields_ = tag_test::sampleFields(fixture_.format);
  }

  // Runs the writer under the armed shim; the error text, or empty.
  std::string writeUnder(long long budget, long long failOp, int error) {
    const Shim& shim = Shim::get();
    std::string reason;
    shim.arm(budget, failOp, error);
    try {
      cli::TagWriteOptions options;
      cli::writeTagsAtomically(path_, fixture_.format, fields_, options);
    } catch (const std::runtime_error& failure) {
      reason = failure.what();
      if (reason.empty()) {
        reason = "(empty reason)";
      }
    }
    shim.disarm();
    return reason;
  }

  // The file holds the new tags and the original's audio.
  void expectTagged() {
    std::vector<std::string> names;
    for (const auto& field : fields_) {
      names.push_back(field.name);
    }
    const auto read = cli::readTagFields(path_, fixture_.format, names);
    for (const auto& field : fields_) {
      const auto found = read.find(field.name);
      ASSERT_NE(found, read.end()) << field.name;
      EXPECT_EQ(found->second, field.value) << field.name;
    }
    EXPECT_EQ(tag_test::decodeIndependently(path_), referenceAudio_);
    EXPECT_EQ(folderEntries(folder_.path()),
              std::vector<std::string>{"track." + fixture_.extension});
  }

  void expectUntouched(const std::string& context) {
    ASSERT_EQ(test_support::readFileBytes(path_), original_) << context;
    ASSERT_EQ(folderEntries(folder_.path()),
              std::vector<std::string>{"track." + fixture_.extension})
        << context << ": a copy was left behind";
  }

  void restoreOriginal() { test_support::writeFileBytes(path_, original_); }

  test_support::TempDir folder_;
  test_support::TempDir other_;
  tag_test::TagFixture fixture_;
  std::string path_;
  std::string original_;
  std::vector<float> referenceAudio_;
  std::vector<cli::TagField> fields_;
};

TEST_P(TagFault, TheShimSeesWhatIsWritten) {
  const Shim& shim = Shim::get();
  const std::string probe = other_.file("probe");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  shim.arm(3, 0, ENOSPC);
  const ssize_t first = ::write(fd, "hello", 5);
  errno = 0;
  const ssize_t second = ::write(fd, "lo", 2);
  const int error = errno;
  shim.disarm();
  ::close(fd);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(error, ENOSPC);
  EXPECT_EQ(test_support::readFileBytes(probe), "hel");
}

TEST_P(TagFault, AWriteFailingAtEveryByteLeavesTheOriginalAndSaysTheDiskIsFull) {
  const Shim& shim = Shim::get();
  // A clean run: how many bytes the writer writes, and that it works.
  ASSERT_EQ(writeUnder(-1, 0, ENOSPC), "");
  const long long total = shim.bytes();
  expectTagged();
  // The fixtures carry no tag yet, so the tagged file has another length
  // and is written whole, as a copy.
  ASSERT_GE(total, static_cast<long long>(test_support::readFileBytes(path_).size()));
  restoreOriginal();

  const auto started = std::chrono::steady_clock::now();
  for (long long budget = 0; budget < total; ++budget) {
    const std::string reason = writeUnder(budget, 0, ENOSPC);
    const std::string context = "failing at byte " + std::to_string(budget) + " of " +
                                std::to_string(total) + ": " + reason;
    ASSERT_TRUE(shim.failed()) << context;
    ASSERT_NE(reason.find("no space left on device"), std::string::npos) << context;
    expectUntouched(context);
  }
  // Enough room: tagged.
  ASSERT_EQ(writeUnder(total, 0, ENOSPC), "");
  expectTagged();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  RecordProperty("offsets", static_cast<int>(total));
  std::printf("%s: %lld byte offsets in %.1f s\n", fixture_.name.c_str(), total, seconds);
}

TEST_P(TagFault, EveryFileOperationFailingInTurnLeavesTheOriginalOrATaggedFile) {
  const Shim& shim = Shim::get();
  ASSERT_EQ(writeUnder(-1, 0, EIO), "");
  const long long total = shim.ops();
  restoreOriginal();
  ASSERT_GT(total, 5);

  int failures = 0;
  for (long long op = 1; op <= total; ++op) {
    const std::string reason = writeUnder(-1, op, EIO);
    const std::string context =
        "failing operation " + std::to_string(op) + " of " + std::to_string(total) + ": " + reason;
    ASSERT_TRUE(shim.failed()) << context;
    if (reason.empty()) {
      // Only an operation after the rename may fail without failing the
      // write: the file is then tagged.
      expectTagged();
      restoreOriginal();
    } else {
      ++failures;
      ASSERT_NE(reason.find("input/output error"), std::string::npos) << context;
      expectUntouched(context);
    }
  }
  // Everything up to the rename is checked.
  EXPECT_GE(failures, total - 3);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, TagFault, ::testing::ValuesIn(tag_test::tagFixtures()),
                         [](const auto& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(FfmpegFormats, TagFault,
                         ::testing::ValuesIn(tag_test::ffmpegTagFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
