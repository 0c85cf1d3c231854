#pragma once
// The settings window's toolbar items by identifier: which exist and in which order, and where the
// keep-available pill goes. The window only draws them.
#include <string>
#include <vector>

namespace velkora::toolbar {

inline constexpr const char* kToolbarIdentifier = "VelkoraSettingsToolbar";
// Lines the items after it up with the detail pane.
inline constexpr const char* kTrackingSeparator = "TrackingSeparator";
inline constexpr const char* kDetailLeading = "DetailLeading";  // back and forward
inline constexpr const char* kDetailTitle = "DetailTitle";
inline constexpr const char* kDetailStatus = "DetailStatus";
inline constexpr const char* kDetailKeepAvailable = "DetailKeepAvailable";
// The toolkit's own spaces.
inline constexpr const char* kFixedSpace = "FixedSpace";
inline constexpr const char* kFlexibleSpace = "FlexibleSpace";

std::vector<std::string> allowedItems();
// The receiver settings window's: back and forward, the page's title, and the receiver's status at the end.
std::vector<std::string> receiverItems();
// The pill, after a fixed space, only while the keep-available block is held.
std::vector<std::string> defaultItems(bool keepAvailableActive);
// `items` after a change of the keep-available block: the first pill goes (with a fixed space just before
// it) when released; a pill and its fixed space are appended when taken and none is there.
std::vector<std::string> itemsForKeepAvailable(std::vector<std::string> items, bool keepAvailableActive);

}  // namespace velkora::toolbar
