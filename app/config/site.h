#pragma once
// The maker's web site and support mail address: build settings, compiled in.
#include <string_view>

#ifndef VELTO_SITE_HOST
#define VELTO_SITE_HOST "www.velto.app"
#endif
#ifndef VELTO_SUPPORT_ADDRESS
#define VELTO_SUPPORT_ADDRESS "support@velto.app"
#endif

namespace velto::app::config {

// The host of the help and legal pages (served over https).
inline constexpr std::string_view kSiteHost = VELTO_SITE_HOST;
inline constexpr std::string_view kSupportAddress = VELTO_SUPPORT_ADDRESS;

}  // namespace velto::app::config
