// The one place Boost.URL's implementation is compiled.
#include <boost/url/src.hpp>
