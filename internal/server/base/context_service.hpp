#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>

namespace server {

/// One `Derived` per io_context, made on first use and shut down with its context, so nothing
/// it holds outlives the reactor its sockets and timers are registered with. `Derived` has a
/// public constructor from the context and overrides `shutdown()`.
template <class Derived> class ContextService : public boost::asio::execution_context::service {
  public:
    using key_type = Derived;
    static inline boost::asio::execution_context::id id;

    /// The instance of the context `executor` runs on.
    static Derived& Of(const boost::asio::any_io_executor& executor) {
        return boost::asio::use_service<Derived>(
            boost::asio::query(executor, boost::asio::execution::context));
    }

  protected:
    explicit ContextService(boost::asio::execution_context& context)
        : boost::asio::execution_context::service(context) {}
};

} // namespace server
