#pragma once
// For code that runs asio I/O on a serial queue: the queue's strand and the shared io_context.
// Kept apart from Executor.h so most of the program does not compile asio.
#include <asio.hpp>

#include "foundation/Executor.h"

namespace velkora {

using Strand = asio::strand<asio::io_context::executor_type>;

asio::io_context& sharedIoContext();

struct SerialQueue::Impl {
    explicit Impl(asio::io_context& io) : strand(asio::make_strand(io)) {}
    Strand strand;
};

inline Strand& strandOf(SerialQueue& queue) { return queue.impl().strand; }

}  // namespace velkora
