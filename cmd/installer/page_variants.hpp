#pragma once

#include <span>
#include <string_view>

namespace installer {

/// The setup page in one language: English and that language's texts, nothing of the others.
struct PageVariant {
    std::string_view Code;
    /// The page's bytes, in pieces shared with the other languages' pages.
    std::span<const std::string_view> Parts;
    /// This language's texts alone, a JSON object, as the page fetches them.
    std::string_view Texts;
    /// The content security policy of exactly this page's bytes.
    std::string_view Policy;
    /// The entity tag of `Texts`, quoted.
    std::string_view TextsTag;
};

/// Every language's page, by code in sorted order; English among them.
extern const std::span<const PageVariant> kPageVariants;

/// The page for `code`, or nullptr when there is none.
const PageVariant* FindPageVariant(std::string_view code);

/// English's page, for a browser that prefers no language the page has.
const PageVariant& FallbackPageVariant();

/// The page in the language `acceptLanguage` (a request's Accept-Language) prefers, by the page's
/// own rule: the first tag, by weight, whose primary subtag names a language the page has ("no" and
/// "nn" read as "nb"); tags weighted 0 are refused ones; English when none fits.
const PageVariant& ChoosePageVariant(std::string_view acceptLanguage);

} // namespace installer
