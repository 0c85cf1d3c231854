#pragma once
// Qt's device pixel ratio of each screen, by the screen's name, readable from any thread. Qt's screens
// may only be read on the GUI thread; this copy is taken there when it is made and again whenever a
// screen comes, goes or changes its size or dots per inch, and when another screen becomes the primary one.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace velkora {

class ScreenScales {
public:
    // Made on the GUI thread, after the application object; follows its screens until the application ends.
    static std::shared_ptr<ScreenScales> followApplicationScreens();

    // The ratio of device pixels to Qt's pixels of the screen named `name`; 1 for a screen Qt does not list.
    // Any thread.
    double ratioOf(const std::string& name) const;
    // The primary screen's ratio: the desktop's own scale (1 without a screen). Any thread.
    double primaryRatio() const;

private:
    void readScreens();  // GUI thread

    mutable std::mutex lock_;
    std::map<std::string, double> ratios_;
    double primary_ = 1;
};

}  // namespace velkora
