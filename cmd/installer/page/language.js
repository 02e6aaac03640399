// The page's language: on load the first of the browser's preferred languages that the table has,
// else English; the menu in the header switches at once. Nothing is stored anywhere.
import { FALLBACK_LANGUAGE, TEXTS } from "./text_table.js";
import { el } from "./dom.js";

// Codes a browser may send for a language that the table holds under another code.
function languageAlias(primary) {
  return { no: "nb", nn: "nb" }[primary] ?? primary;
}

// The table's code for a browser language tag such as "de-AT" (by its primary subtag), or null.
function tableLanguage(tag) {
  const code = languageAlias(String(tag).split("-")[0].toLowerCase());
  return Object.hasOwn(TEXTS, code) ? code : null;
}

export function browserLanguage() {
  const tags = navigator.languages?.length ? navigator.languages : [navigator.language];
  for (const tag of tags) {
    const code = tableLanguage(tag);
    if (code !== null) return code;
  }
  return FALLBACK_LANGUAGE;
}

// One option per language, each in its own name and marked as that language for screen readers.
export function languageOptions() {
  return Object.keys(TEXTS)
    .map((code) => ({ code, name: TEXTS[code].languageName }))
    .sort((a, b) => a.name.localeCompare(b.name, FALLBACK_LANGUAGE))
    .map(({ code, name }) => el("option", { value: code, lang: code }, name));
}
