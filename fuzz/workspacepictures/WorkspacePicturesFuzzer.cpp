// Any bytes as a picture of the sender: the first byte says whether they come as a window still, an app
// icon, a display still or a backdrop, the rest are the picture. Nothing throws; what is held is within
// its size limit; a still that does not decode is noted unavailable, an icon that does not decode is not
// held.
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "../InlineQueue.h"
#include "workspace/client/pictures/WorkspacePictures.h"
#include "workspace/pictures/PictureDecoding.h"

using namespace velkora;

namespace {

void require(bool holds) {
    if (!holds) std::abort();
}

void checkPicture(const SharedPicture& picture, int limit) {
    if (!picture) return;
    require(picture->width > 0 && picture->height > 0 && picture->width <= limit && picture->height <= limit);
    require(int64_t(picture->width) * picture->height <= kMostPicturePixels);
    require(picture->rgba.size() == size_t(picture->width) * size_t(picture->height) * 4);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Qt's readers complain of every broken picture.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    fuzzing::InlineQueue main;
    WorkspacePictures pictures(main);
    pictures.wallClock = [] { return 1000.0; };
    switch (data[0] % 4) {
        case 0: {
            pictures.applyThumbnail(7, bytes, false);
            const bool held = pictures.thumbnails().contains(7);
            require(held != pictures.unavailableThumbnails().contains(7));
            if (held) checkPicture(pictures.thumbnails().at(7), WorkspacePictures::kStillLimit);
            break;
        }
        case 1:
            pictures.applyIcon("org.example.App", bytes, {});
            if (pictures.hasIcon("org.example.App")) checkPicture(pictures.icons().at("org.example.App"), WorkspacePictures::kIconLimit);
            break;
        case 2: {
            CatalogDisplayItem display;
            display.id = 3;
            pictures.applyDisplayThumbnail(3, bytes, {display});
            if (pictures.displayThumbnails().contains(3))
                checkPicture(pictures.displayThumbnails().at(3), WorkspacePictures::kStillLimit);
            break;
        }
        default:
            // A backdrop is decoded up to 1600 pixels on its longer side.
            checkPicture(decodeThumbnailImage(bytes, 1600), 1600);
            break;
    }
    main.drain();
    return 0;
}
