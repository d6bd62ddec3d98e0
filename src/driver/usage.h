// The usage screen and the banner.
#pragma once

#include <string>

namespace mekzo {

std::string BannerText();
std::string UsageText();
void ShowUsage();

}  // namespace mekzo
