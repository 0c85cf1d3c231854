#pragma once
// The default mirror display: Automatic or one display of this computer, kept by the sender controller as
// the display's UUID. The picker lists the displays that can be mirrored each time it comes on screen (the
// listing runs off the main thread) and shows the stored choice among them. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "displays/modes/DeviceDisplayAssignment.h"
#include "sender/mirror/MirrorDisplayCandidate.h"
#include "settings/SettingsPage.h"

namespace velkora {

class Scheduler;

// A candidate's identity in lists: its UUID, else "id:" and its display ID.
std::string mirrorCandidateListID(const MirrorDisplayCandidate& candidate);
// Its name, with " (Main)" after the main display's.
std::string mirrorCandidateLabel(const MirrorDisplayCandidate& candidate);
// Its sizes and traits, such as "1512×982 logical · 3024×1964 backing · HiDPI".
std::string mirrorCandidateDetail(const MirrorDisplayCandidate& candidate);

class MirrorDisplayPicker {
public:
    class Host {
    public:
        virtual ~Host() = default;
        // The stored choice; none is Automatic.
        virtual std::optional<std::string> mirrorDisplayUUID() const = 0;
        virtual void setMirrorDisplayUUID(std::optional<std::string> uuid) = 0;
        // Lists the candidates; `done` runs once, on any thread.
        virtual void listCandidates(std::function<void(std::vector<MirrorDisplayCandidate>)> done) = 0;
        // Where the listing is stored back; it outlives every picker.
        virtual Scheduler& mainThread() = 0;
        // The picker's rows changed.
        virtual void pickerChanged() = 0;
    };

    explicit MirrorDisplayPicker(Host& host) : host_(host) {}

    // The picker came on screen: it starts from an empty list and lists the displays again. A listing
    // still under way from an earlier showing is dropped when it arrives.
    void appear();
    // The picker and the line below it.
    std::vector<SettingsRow> rows();

    // Told at each build of the page that holds it whether the picker is on that page: coming on screen
    // lists the displays again.
    void onPage(bool shown);
    // One device's own mirror source over the same listing: "Computer Default" (none: the device follows
    // `defaultUUID`, this computer's default display, none for Automatic), "Automatic", then the displays.
    // A display not listed shows as Automatic; the warning below says so once the listing is in.
    std::vector<SettingsRow> deviceRows(const std::optional<MirrorSourcePreference>& choice,
                                        const std::optional<std::string>& defaultUUID,
                                        std::function<void(std::optional<MirrorSourcePreference>)> onChange);

private:
    void choose(const std::string& value);

    Host& host_;
    std::vector<MirrorDisplayCandidate> candidates_;
    bool loaded_ = false;
    bool onPage_ = false;
    uint64_t showing_ = 0;
    std::shared_ptr<MirrorDisplayPicker*> self_ = std::make_shared<MirrorDisplayPicker*>(this);
};

}  // namespace velkora
