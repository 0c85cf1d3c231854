#pragma once
// Where decoded pictures are painted: the receiver's video window implements it. Calls come from the
// display layer's decode queue; an implementation hands the picture to its own thread.
#include "receiver/media/DecodedPicture.h"

namespace velkora {

class VideoPictureSink {
public:
    virtual ~VideoPictureSink() = default;
    virtual void showPicture(DecodedPictureRef picture) = 0;
    // Clears what is shown.
    virtual void removePicture() = 0;
};

}  // namespace velkora
