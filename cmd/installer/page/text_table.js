// The texts the page came with, by language code and text name: English and the language the
// browser asked for, which the program puts in place of the mark (a bare name is all that
// minifying leaves alone). Another language's texts are added when it is chosen.
export const TEXTS = __PAGE_TEXTS__;

// Every language's name in that language, by code, for the menu; filled in the same way.
export const LANGUAGE_NAMES = __LANGUAGE_NAMES__;

// The language every text exists in; a text missing from another language is shown in it.
export const FALLBACK_LANGUAGE = "en";
