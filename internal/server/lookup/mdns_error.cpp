/*
 * Gives MulticastLookupError values their own Boost error category, so each one travels as an
 * error_code whose message describes a failed search for a name on the local network.
 */
#include "name_lookup.hpp"

#include <string>

namespace server {

namespace {

// The texts end up after "Cannot reach <name>: " in what the page shows.
class MulticastLookupCategory : public boost::system::error_category {
  public:
    const char* name() const noexcept override { return "multicast DNS"; }

    std::string message(int code) const override {
        switch (static_cast<MulticastLookupError>(code)) {
        case MulticastLookupError::NoAnswer:
            return "nothing on this computer's networks answered to this name";
        case MulticastLookupError::NoNetwork:
            return "this computer is on no network to ask for this name";
        case MulticastLookupError::InvalidName:
            return "not a name that can be asked for on the local network";
        case MulticastLookupError::TooManySearches:
            return "too many name searches under way";
        }
        // A code outside the four named ones falls through the switch to this text.
        return "unknown multicast DNS failure";
    }
};

} // namespace

boost::system::error_code make_error_code(MulticastLookupError error) {
    // One category object, built on first use, serves every code; an error_code refers to it, so
    // it lives until the program ends.
    static const MulticastLookupCategory category;
    return {static_cast<int>(error), category};
}

} // namespace server
