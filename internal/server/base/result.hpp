#pragma once

#include <boost/system/result.hpp>

#include <string>
#include <utility>

namespace server {

/// A value, or in words why there is none: what a step across modules returns, tested by the
/// caller on the next line. A failure that the system reports keeps its error code instead
/// (`boost::system::result<T>`), for the caller to tell one code from another.
template <class T> using Result = boost::system::result<T, std::string>;

/// Why a step failed, as the Result of any step: `return Failure("no such host");`.
class Failure {
  public:
    explicit Failure(std::string why) : why_(std::move(why)) {}

    template <class T> operator Result<T>() && {
        return Result<T>(boost::system::in_place_error, std::move(why_));
    }

  private:
    std::string why_;
};

} // namespace server
