#pragma once
// Reading a built settings page as the tests check it: a section by header, a row by title.
#include <string>
#include <vector>

#include "settings/SettingsPage.h"

namespace velkora::testing {

inline const SettingsSection* pageSection(const SettingsPage& shown, const std::string& header) {
    for (const auto& s : shown.sections)
        if (s.header == header) return &s;
    return nullptr;
}

// The first row titled `title`, in any section.
inline const SettingsRow* pageRow(const SettingsPage& shown, const std::string& title) {
    for (const auto& s : shown.sections)
        for (const auto& r : s.rows)
            if (r.title == title) return &r;
    return nullptr;
}

// The titles a pop-up row lists, in order.
inline std::vector<std::string> choiceTitles(const SettingsRow& row) {
    std::vector<std::string> titles;
    for (const auto& choice : row.choices) titles.push_back(choice.title);
    return titles;
}

}  // namespace velkora::testing
