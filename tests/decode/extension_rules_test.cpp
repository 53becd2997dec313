/*
 * Pins down how a path is cut to its extension and how two extensions are compared, the first
 * through a table of paths and the second through direct calls.
 */
#include <gtest/gtest.h>

#include "core/file_path.h"

namespace {

struct ExtensionCase {
  const char* path;
  const char* extension;
};

class ExtensionRules : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionRules, TakesTheExtensionOfTheLastComponent) {
  EXPECT_EQ(tonalyx::fileExtension(GetParam().path), GetParam().extension) << GetParam().path;
}

// Either kind of slash starts a new component, so dir.mp3/song has no extension. A dot that opens
// the name does not count: .wav gives nothing, while ..wav gives .wav from its second dot.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExtensionRules,
    testing::Values(ExtensionCase{"C:/music/Song.MP3", ".MP3"}, ExtensionCase{"take.2.wav", ".wav"},
                    ExtensionCase{"C:song.wav", ".wav"}, ExtensionCase{"song.mp3:extra", ".mp3"},
                    ExtensionCase{".wav", ""}, ExtensionCase{"song", ""},
                    ExtensionCase{"dir.mp3/song", ""}, ExtensionCase{"song.", "."},
                    ExtensionCase{"..", ""}, ExtensionCase{"a", ""}, ExtensionCase{"", ""},
                    ExtensionCase{"C:\\music\\song.wav", ".wav"},
                    ExtensionCase{"dir\\sub.wav\\song.mp3", ".mp3"},
                    ExtensionCase{"/tmp/dir.wav/", ""}, ExtensionCase{"..wav", ".wav"},
                    ExtensionCase{"x.", "."}, ExtensionCase{"/a/b/.hidden", ""}));

TEST(ExtensionMatch, IgnoresAsciiCaseOnly) {
  EXPECT_TRUE(tonalyx::extensionIs(".WAV", ".wav"));
  EXPECT_TRUE(tonalyx::extensionIs(".Mp3", ".mp3"));
  // The longer .wave and the shorter .wa must both fail, so a match on a common prefix is not
  // enough.
  EXPECT_FALSE(tonalyx::extensionIs(".wave", ".wav"));
  EXPECT_FALSE(tonalyx::extensionIs(".wa", ".wav"));
  EXPECT_FALSE(tonalyx::extensionIs("", ".wav"));
}

}  // namespace
