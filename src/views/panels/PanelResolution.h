#pragma once
// Whether a panel's model went from something to ask to nothing left: true once per such change, never
// for a model that starts out with nothing to ask.
namespace velkora {

class PanelResolution {
public:
    explicit PanelResolution(bool resolvedAtStart) : resolved_(resolvedAtStart) {}
    bool becameResolved(bool resolved) {
        const bool became = resolved && !resolved_;
        resolved_ = resolved;
        return became;
    }

private:
    bool resolved_;
};

}  // namespace velkora
