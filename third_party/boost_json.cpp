// The one place Boost.JSON's implementation is compiled.
#include <boost/json/src.hpp>
