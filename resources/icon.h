// The application icon, generated at build time from resources/icon.txt.
#pragma once

#include <span>

#include "toolkit/toolkit.h"

namespace resources {

// The 32 by 32 and 16 by 16 images, largest first.
std::span<const toolkit::IconImage> AppIcon();

}  // namespace resources
