/*
 * Splits the text into lines and each line into whitespace-separated fields, and passes the mount
 * point through a decoder that turns octal escapes back into bytes.
 */
#include "foundation/MountInfo.h"

#include <sstream>

namespace velkora {
namespace {

// Mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescapedMountPoint(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands; "\040" becomes
        // 0*64 + 4*8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            auto octal = field.substr(i + 1, 3);
            if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string_view::npos) {
                out += char((octal[0] - '0') * 64 + (octal[1] - '0') * 8 + (octal[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

}  // namespace

std::vector<std::string> parseMountPoints(std::string_view mountinfo) {
    std::vector<std::string> points;
    std::istringstream lines{std::string(mountinfo)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        // Decoding waits until the fields are split, since a decoded space would cut the mount
        // point short.
        if (fields >> id >> parent >> device >> root >> point) points.push_back(unescapedMountPoint(point));
    }
    return points;
}

}  // namespace velkora
