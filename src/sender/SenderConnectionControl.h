#pragma once
// What a sender session's connection handling asks of its transport controller besides sending. The
// controller lives on the sender queue; every call is made there.
namespace velkora {

class SenderConnectionControl {
public:
    virtual ~SenderConnectionControl() = default;
    // Whether `connection` (compared by identity) is the controller's current connection.
    virtual bool isCurrentConnection(const void* connection) const = 0;
    // Closes any QUIC session without an application error code and cancels the current connection.
    virtual void closeQUICAndCancelConnection() = 0;
    // The live path is a direct cable link.
    virtual bool currentPathDirectLink() const = 0;
};

}  // namespace velkora
