// Files compiled into the program from assets/, as read-only bytes.
#ifndef FOLIOSWITCH_ASSETS_H_
#define FOLIOSWITCH_ASSETS_H_

#include <cstdint>
#include <span>

namespace fsw {

using Bytes = std::span<const uint8_t>;

extern const Bytes iconData;         // assets/fswitch.icns
extern const Bytes iconErr;          // assets/icon_err.png
extern const Bytes iconInfo;         // assets/icon_info.png
extern const Bytes versionInfoData;  // assets/versioninfo.json

}  // namespace fsw

#endif  // FOLIOSWITCH_ASSETS_H_
