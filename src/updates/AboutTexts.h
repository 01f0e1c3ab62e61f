#pragma once
// The fixed texts of the About window and its two licence alerts.
#include <QString>

namespace orvanta::updates {

inline constexpr const char* makerEmail = "hello@pellwick.dev";
inline constexpr const char* makerWebsite = "https://pellwick.dev";

QString aboutDescription();
QString proprietaryNotice();
QString copyrightLine();
// The components Orvanta is built on, each with the copyright and licence lines of its Debian copyright file.
QString thirdPartyNotice();
QString licenseAgreement();

} // namespace orvanta::updates
