#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// Recomputes the checksum of the Ogg page at `at` of `bytes`, after a test
// changed the page.
void refreshOggPageChecksum(std::string& bytes, std::size_t at);

// Whether `bytes` are whole Ogg pages, one after another to the end, each
// with the checksum its bytes give.
bool oggPagesHold(const std::string& bytes);

// libsndfile leaves room in an Opus file's comment header (zero bytes after
// the field list), where a tag writer may put new fields without moving the
// audio. Takes that room out of the file at `path`, so that a first tagging
// has to grow the header and write the file whole. Throws when the file is
// not laid out as libsndfile writes it (the comment header alone on the
// second page).
void removeOpusCommentPadding(const std::string& path);

}  // namespace test_support
