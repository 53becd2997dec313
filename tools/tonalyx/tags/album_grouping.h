#pragma once

#include <string>

#include "tags/tag_options.h"

namespace cli {

// The album a file belongs to: its folder, or its album artist and album
// title from its tags. Empty when the file belongs
// to no album: --album-by none, or no album title in its tags.
std::string albumKeyOf(const std::string& path, AlbumBy albumBy);

}  // namespace cli
