// The pointer's picture from XFixes on a private Xvfb, and the conversion of its premultiplied pixels.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/linux/x11/capture/XFixesCursorImageSource.h"
#include "platform/linux/x11/XServerConnection.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

TEST(XFixesCursorImages, PremultipliedPixelsBecomePlainRGBA) {
    const uint32_t argb[] = {0xff112233, 0x80402010, 0x00ffffff, 0x01010101};
    // Each colour is divided by its alpha and rounded to the nearest value: in 0x80402010 red is
    // 64 * 255 / 128 = 127.5, which becomes 128. An alpha of 0 has nothing to divide by and gives
    // four zeros, whatever colour the word held. The output bytes run red, green, blue, alpha.
    EXPECT_EQ(unpremultipliedRGBA(argb, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xff,  //
                                                                    128, 64, 32, 0x80,     //
                                                                    0, 0, 0, 0,            // clear
                                                                    255, 255, 255, 1}));
}

TEST(XFixesCursorImages, TheServersPointerPictureIsRead) {
    testing::TestXServer server = testing::TestXServer::xvfb(640, 480);
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    auto connection = XServerConnection::open(server.display());
    ASSERT_TRUE(connection) << connection.error().message;
    auto source = XFixesCursorImageSource::open(*connection);
    ASSERT_TRUE(source) << source.error().message;
    auto picture = (*source)->current();
    ASSERT_TRUE(picture);
    ASSERT_GT(picture->image.width, 0);
    ASSERT_GT(picture->image.height, 0);
    // Four bytes for each pixel and no padding at the end of a row.
    EXPECT_EQ(picture->image.rgba.size(), size_t(picture->image.width) * size_t(picture->image.height) * 4);
    // The hot spot is a pixel of the picture, so an offset equal to the width or height is already
    // outside.
    EXPECT_TRUE(picture->hotX >= 0 && picture->hotX < picture->image.width);
    EXPECT_TRUE(picture->hotY >= 0 && picture->hotY < picture->image.height);
    bool opaque = false;
    // Starts at 3 and steps by 4 to visit the alpha bytes alone.
    for (size_t i = 3; i < picture->image.rgba.size(); i += 4) opaque = opaque || picture->image.rgba[i] == 0xff;
    EXPECT_TRUE(opaque) << "the default pointer has visible pixels";
}

}  // namespace
}  // namespace velkora
