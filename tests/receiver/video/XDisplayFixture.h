#pragma once
// The receiver window's tests run Qt on a private Xvfb of 1440 x 875 that the test run starts: one
// server and one application for the process, both taken down at its end (the application first, so
// it never sees its server go). Pixels are read back from the server with GetImage.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/QtOnX.h"
#include "support/TestXServer.h"

namespace velkora::testing {

class XDisplayEnvironment final : public ::testing::Environment {
public:
    static constexpr int kWidth = 1440, kHeight = 875;

    void SetUp() override {
        server_ = std::make_unique<TestXServer>(TestXServer::xvfb(kWidth, kHeight));
        ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
        application_ = startQtOnX(server_->display());
        connection_ = xcb_connect(server_->display().c_str(), nullptr);
    }
    void TearDown() override {
        if (connection_) xcb_disconnect(connection_);
        application_.reset();
        server_.reset();
    }

    static XDisplayEnvironment& shared() {
        static auto* environment = static_cast<XDisplayEnvironment*>(::testing::AddGlobalTestEnvironment(new XDisplayEnvironment));
        return *environment;
    }
    const std::string& display() const { return server_->display(); }
    xcb_connection_t* connection() const { return connection_; }

private:
    std::unique_ptr<TestXServer> server_;
    std::unique_ptr<QApplication> application_;
    xcb_connection_t* connection_ = nullptr;
};

// Registered with GoogleTest when the program starts, so the server is up before the first test.
inline const XDisplayEnvironment& displayEnvironment = XDisplayEnvironment::shared();

}  // namespace velkora::testing
