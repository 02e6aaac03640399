#include "page_variants.hpp"

#include <http/header_checks.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace installer {

namespace {

constexpr std::string_view kFallbackLanguage = "en";
// RFC 9110 §12.4.2: a weight has at most three decimals, so it is counted in thousandths.
constexpr int kFullWeight = 1000;

// RFC 9110 §12.4.2: qvalue = ( "0" [ "." 0*3DIGIT ] ) / ( "1" [ "." 0*3("0") ] ); nothing for
// anything else.
std::optional<int> weightOf(std::string_view value) {
    if (value.empty() || (value[0] != '0' && value[0] != '1'))
        return std::nullopt;
    if (value.size() > 1 && (value[1] != '.' || value.size() > 5))
        return std::nullopt;
    int weight = (value[0] - '0') * kFullWeight;
    int scale = kFullWeight / 10;
    for (char digit : value.substr(std::min<std::size_t>(2, value.size()))) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        weight += (digit - '0') * scale;
        scale /= 10;
    }
    if (weight > kFullWeight)
        return std::nullopt;
    return weight;
}

struct WeightedTag {
    std::string_view tag;
    int weight;
};

// One element of the list: a tag and its parameters; nothing when its weight cannot be read.
std::optional<WeightedTag> weightedTag(std::string_view element) {
    WeightedTag found{server::WithoutSpaces(element.substr(0, element.find(';'))), kFullWeight};
    for (auto at = element.find(';'); at != std::string_view::npos;) {
        const auto next = element.find(';', at + 1);
        const std::string_view parameter =
            server::WithoutSpaces(element.substr(at + 1, next - at - 1));
        if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') &&
            parameter[1] == '=') {
            const auto weight = weightOf(parameter.substr(2));
            if (!weight)
                return std::nullopt;
            found.weight = *weight;
        }
        at = next;
    }
    return found;
}

// The tags a browser accepts, most wanted first, as listed among equals.
std::vector<std::string_view> acceptedTags(std::string_view header) {
    std::vector<WeightedTag> tags;
    for (std::string_view element : server::ListElements(header)) {
        const auto tag = weightedTag(element);
        if (tag && tag->weight > 0 && !tag->tag.empty())
            tags.push_back(*tag);
    }
    std::stable_sort(tags.begin(), tags.end(), [](const WeightedTag& a, const WeightedTag& b) {
        return a.weight > b.weight;
    });
    std::vector<std::string_view> ordered;
    for (const WeightedTag& tag : tags)
        ordered.push_back(tag.tag);
    return ordered;
}

// The page's code for a tag such as "de-AT", by its primary subtag; browsers may send "no" or
// "nn" for the Norwegian the page holds as "nb".
std::string tableCode(std::string_view tag) {
    std::string primary(tag.substr(0, tag.find('-')));
    for (char& c : primary)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return primary == "no" || primary == "nn" ? "nb" : primary;
}

} // namespace

const PageVariant* FindPageVariant(std::string_view code) {
    const auto found =
        std::find_if(kPageVariants.begin(), kPageVariants.end(),
                     [&](const PageVariant& variant) { return variant.Code == code; });
    return found == kPageVariants.end() ? nullptr : &*found;
}

const PageVariant& FallbackPageVariant() {
    static const PageVariant& fallback = *FindPageVariant(kFallbackLanguage);
    return fallback;
}

const PageVariant& ChoosePageVariant(std::string_view acceptLanguage) {
    for (std::string_view tag : acceptedTags(acceptLanguage))
        if (const PageVariant* variant = FindPageVariant(tableCode(tag)))
            return *variant;
    return FallbackPageVariant();
}

} // namespace installer
