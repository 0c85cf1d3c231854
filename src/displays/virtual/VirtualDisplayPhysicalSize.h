#pragma once
// The physical size a virtual display announces, in millimetres: 4.5 units of the given size per
// millimetre, the larger side capped at 1200 mm, then grown to at least 180 mm wide and 20000 mm².
namespace velkora {

struct PhysicalSize {
    double width = 0;   // whole millimetres
    double height = 0;  // whole millimetres
    bool operator==(const PhysicalSize&) const = default;
};

// `wide` x `high` in the caller's units (points for an Extend display); a side of 0 or less means 960 x 600.
PhysicalSize virtualDisplayPhysicalSize(long wide, long high);

}  // namespace velkora
