// Every language's texts, by language code and text name. The build puts the table of texts/ in
// place of the mark after bundling, where a bare name is all that minifying leaves alone.
export const TEXTS = __PAGE_TEXTS__;

// The language every text exists in; a text missing from another language is shown in it.
export const FALLBACK_LANGUAGE = "en";
