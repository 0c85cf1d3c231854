/*
 * Decodes raw property bytes into titles, class names, icons, groups, opacity and window kinds
 * without talking to the server, so callers fetch the properties first. A missing property, a
 * wrong format or a value that is too short gives an empty or default result. 32-bit items are
 * read with memcpy because the bytes come as characters with no promise of alignment.
 */
#include "platform/linux/x11/windows/WindowPropertyReplies.h"

#include <algorithm>
#include <cstring>

namespace velkora::x11 {
namespace {

constexpr uint32_t kAtomString = 31;  // the predefined STRING atom
constexpr uint32_t kAtomCardinal = 6;

// Text up to its first NUL: a property of several NUL-separated strings names one title.
std::string_view firstString(std::string_view bytes) {
    const size_t end = bytes.find('\0');
    return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// Format 8 means a string of bytes; the callers may dereference the value only after this returned
// true.
bool isText(const std::optional<PropertyValue>& value) { return value && value->format == 8 && !value->bytes.empty(); }

}  // namespace

// Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME when that is absent, of another type or
// empty up to its first NUL.
std::string windowTitle(const std::optional<PropertyValue>& netWmName, const std::optional<PropertyValue>& wmName,
                        const PropertyAtoms& atoms) {
    if (isText(netWmName) && netWmName->type == atoms.utf8String) {
        std::string title = repairedUtf8(firstString(netWmName->bytes));
        if (!title.empty()) return title;
    }
    if (!isText(wmName)) return {};
    const std::string_view text = firstString(wmName->bytes);
    if (wmName->type != kAtomString) return repairedUtf8(text);
    std::string title;
    // Each Latin-1 byte equals its Unicode code point, so byte 0xE9 becomes U+00E9. The unsigned
    // char matters: a signed one would turn it negative.
    for (unsigned char c : text) appendUtf8(title, c);  // Latin-1
    return title;
}

std::optional<WindowClassNames> windowClassNames(const std::optional<PropertyValue>& wmClass) {
    if (!isText(wmClass)) return std::nullopt;
    const std::string_view bytes = wmClass->bytes;
    // The property holds two NUL-terminated strings: "xterm\0XTerm\0" gives instance xterm and
    // class XTerm. Without a NUL the whole value is the instance and the class stays empty.
    const size_t split = bytes.find('\0');
    WindowClassNames names;
    names.instance = repairedUtf8(bytes.substr(0, split));
    if (split != std::string_view::npos) names.className = repairedUtf8(firstString(bytes.substr(split + 1)));
    return names;
}

// Checks format and length but not the type, so any 32-bit property passes.
std::optional<uint32_t> firstCardinal(const std::optional<PropertyValue>& value) {
    if (!value || value->format != 32 || value->bytes.size() < 4) return std::nullopt;
    uint32_t first = 0;
    std::memcpy(&first, value->bytes.data(), 4);
    return first;
}

// The property is a run of pictures, each a width, a height and then width times height ARGB
// values. The smallest picture whose shorter side reaches `side` wins; if none does, the largest
// wins. For side 48 and squares of 16, 32, 64 and 128 the choice moves from 16 to 32 to 64 and
// stays there.
std::optional<WindowIconImage> windowIcon(const std::optional<PropertyValue>& netWmIcon, int side) {
    if (!netWmIcon || netWmIcon->format != 32 || netWmIcon->type != kAtomCardinal) return std::nullopt;
    const size_t count = netWmIcon->bytes.size() / 4;
    const auto at = [&](size_t i) {
        uint32_t value = 0;
        std::memcpy(&value, netWmIcon->bytes.data() + i * 4, 4);
        return value;
    };
    std::optional<size_t> best;  // the index of the chosen picture's width
    uint32_t bestWidth = 0, bestHeight = 0;
    const auto better = [side](uint32_t w, uint32_t h, uint32_t bw, uint32_t bh) {
        const bool large = std::min(w, h) >= uint32_t(side), bestLarge = std::min(bw, bh) >= uint32_t(side);
        // A picture that is large enough beats one that is not, whatever their areas; areas decide
        // only between two of the same sort.
        if (large != bestLarge) return large;
        return large ? uint64_t(w) * h < uint64_t(bw) * bh : uint64_t(w) * h > uint64_t(bw) * bh;
    };
    for (size_t i = 0; i + 2 <= count;) {
        const uint32_t width = at(i), height = at(i + 1);
        const uint64_t pixels = uint64_t(width) * height;
        // The loop condition keeps this subtraction from going below zero, and the 64-bit product
        // cannot overflow. A picture cut off by the end of the list stops the walk, and those
        // before it still count.
        if (pixels > count - i - 2) break;
        // An empty or oversized picture is not chosen, but the walk still steps over its pixels to
        // reach the next one.
        const bool usable = width > 0 && height > 0 && width <= uint32_t(kLargestIconSide) && height <= uint32_t(kLargestIconSide);
        if (usable && (!best || better(width, height, bestWidth, bestHeight))) {
            best = i;
            bestWidth = width;
            bestHeight = height;
        }
        i += 2 + size_t(pixels);
    }
    if (!best) return std::nullopt;
    WindowIconImage icon{int(bestWidth), int(bestHeight), std::vector<uint32_t>(size_t(bestWidth) * bestHeight)};
    // The two values skipped are the width and height in front of the pixels.
    std::memcpy(icon.argb.data(), netWmIcon->bytes.data() + (*best + 2) * 4, icon.argb.size() * 4);
    return icon;
}

std::optional<uint32_t> windowGroup(const std::optional<PropertyValue>& hints) {
    constexpr uint32_t kWindowGroupHint = 1u << 6;
    constexpr size_t kGroupField = 8;  // flags, input, state, icon pixmap, icon window, x, y, icon mask, group
    // The group is the ninth field, so at least 36 bytes are needed; older or shorter hints have
    // none.
    if (!hints || hints->format != 32 || hints->bytes.size() < (kGroupField + 1) * 4) return std::nullopt;
    uint32_t flags = 0, group = 0;
    std::memcpy(&flags, hints->bytes.data(), 4);
    std::memcpy(&group, hints->bytes.data() + kGroupField * 4, 4);
    if (!(flags & kWindowGroupHint) || group == 0) return std::nullopt;
    return group;
}

double windowOpacity(const std::optional<PropertyValue>& value) {
    const auto raw = firstCardinal(value);
    // The full 32-bit range maps to 0 to 1: 0xFFFFFFFF is 1.0 and 0x80000000 about 0.5. No value
    // means opaque.
    return raw ? double(*raw) / 4294967295.0 : 1.0;
}

bool listsAtom(const std::optional<PropertyValue>& list, uint32_t atom) {
    // Atom 0 stands for a name that was not interned; it must not match a zero entry in the list.
    if (!list || list->format != 32 || atom == 0) return false;
    for (size_t offset = 0; offset + 4 <= list->bytes.size(); offset += 4) {
        uint32_t entry = 0;
        std::memcpy(&entry, list->bytes.data() + offset, 4);
        if (entry == atom) return true;
    }
    return false;
}

// The list is in the program's order of preference, so the first type known here decides. An
// unknown type followed by dialog gives dialog; unknown types alone give other, even for a
// transient window. `transient` matters only when no type is named.
WindowKind windowKind(const std::optional<PropertyValue>& types, bool transient, const PropertyAtoms& atoms) {
    bool named = false;
    if (types && types->format == 32) {
        for (size_t offset = 0; offset + 4 <= types->bytes.size(); offset += 4) {
            uint32_t type = 0;
            std::memcpy(&type, types->bytes.data() + offset, 4);
            // A zero entry would match any member of atoms that is itself zero, so it is passed
            // over and does not count as named.
            if (type == 0) continue;
            named = true;
            if (type == atoms.typeNormal) return WindowKind::normal;
            if (type == atoms.typeDialog) return WindowKind::dialog;
            if (type == atoms.typeDock) return WindowKind::dock;
            if (type == atoms.typeDesktop) return WindowKind::desktop;
            for (uint32_t other : atoms.typeOthers)
                if (other != 0 && type == other) return WindowKind::other;
        }
    }
    if (named) return WindowKind::other;
    return transient ? WindowKind::dialog : WindowKind::normal;
}

}  // namespace velkora::x11
