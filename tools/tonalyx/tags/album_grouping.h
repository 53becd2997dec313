#pragma once

#include <string>

#include "command_line.h"

namespace cli {

// The album a file belongs to: the folder it really lives in (links
// followed), or "album artist - album title"
// from its tags. Empty when it belongs to no album: --album-by none, or no
// album title in its tags.
std::string albumKeyOf(const std::string& path, AlbumBy albumBy);

}  // namespace cli
