#pragma once
// What a settings page shows, as data: an ordered list of sections (header, rows, footer). One renderer
// draws every page of both settings windows from this; a page is a function that builds it from the
// objects it observes, and is built again whenever one of them changes. Controls call their actions on
// the main actor and never read a result: the outcome comes back as a new page.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/InputOrigin.h"

namespace velkora {

struct SettingsRow {
    enum class Kind {
        caption,  // `title` as an explanation in the caption style
        value,    // `title` with `value` after it, read-only
        toggle,   // a switch titled `title`, on when `on`; `toggled` gets the new state
        button,   // a button titled `title`; `press` runs on a click
        choice,   // a pop-up titled `title` listing `choices`, showing `chosen`; `chose` gets the index picked
        text,     // a field titled `title` holding `value`, with `placeholder` while empty; `edited` gets every
                  // edit and `submitted` runs on Return
        embedded, // a block the window draws itself, named by `title`; the page says only where it goes
        slider,   // a slider titled `title` over `range`, at `number`; `moved` gets every new position
        progress, // `title` over a bar filled to `number` of `range.maximum`
        menu,     // a button titled `title` whose main part runs `press`, with a menu of `choices` beside it;
                  // `chose` gets the index picked
    };
    struct Range {
        int minimum = 0;
        int maximum = 0;
        int step = 1;
        bool operator==(const Range&) const = default;
    };
    // A status light before the title of a value or toggle row.
    enum class Dot { none, dimmed, green, orange, blue, red };
    struct Choice {
        std::string title;
        bool enabled = true;
    };
    Kind kind = Kind::caption;
    std::string title;
    std::string value;
    bool on = false;
    bool enabled = true;
    bool destructive = false;
    std::string toolTip;
    // What assistive technology calls the control; its title when empty.
    std::string accessibleName;
    std::function<void()> press;
    std::function<void(bool)> toggled;
    // A caption that warns (drawn in orange) instead of explaining.
    bool warning = false;
    std::vector<Choice> choices;
    // The choice shown; none shows no choice.
    std::optional<size_t> chosen;
    std::function<void(size_t)> chose;
    Dot dot = Dot::none;
    std::string placeholder;
    std::function<void(const std::string&)> edited;
    std::function<void()> submitted;
    Range range;
    int number = 0;
    std::function<void(int)> moved;
    // A button that acts only for this computer's own input: gets where its click came from, in place of
    // `press`.
    std::function<void(InputOrigin)> pressedFrom;
    // A pop-up that acts only for this computer's own input: gets the index picked and where the pick came
    // from, in place of `chose`.
    std::function<void(size_t, InputOrigin)> choseFrom;
    // The control's fixed name for assistive technology and scripts, which no translation changes; none
    // when empty.
    std::string identifier;
    // The id of the search entry that leads to this row; none when empty.
    std::string anchor;

    const std::string& nameForAccessibility() const { return accessibleName.empty() ? title : accessibleName; }
};

struct SettingsSection {
    std::string header;
    std::vector<SettingsRow> rows;
    std::string footer;
};

// A question over a page or window; any dismissal presses the cancel button.
struct SettingsAlert {
    struct Button {
        enum class Role { plain, cancel, destructive };
        std::string title;
        Role role = Role::plain;
        std::function<void()> press;
    };
    std::string title;
    std::string message;
    std::vector<Button> buttons;
};

struct SettingsPage {
    std::string title;
    std::vector<SettingsSection> sections;
    // A page pushed over another one: the title of the page under it, and what takes this one away;
    // none for a page of its own.
    std::string backTitle;
    std::function<void()> back;
};

}  // namespace velkora
