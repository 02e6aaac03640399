// The page's language: on load the first of the browser's preferred languages that the table has,
// else English; the menu in the header switches at once. The page comes with English and the
// language the program chose by the same rule; another language's texts are asked of the program
// when needed. Nothing is stored anywhere.
import { FALLBACK_LANGUAGE, LANGUAGE_NAMES, TEXTS } from "./text_table.js";
import { el } from "./dom.js";

// Codes a browser may send for a language that the table holds under another code.
function languageAlias(primary) {
  return { no: "nb", nn: "nb" }[primary] ?? primary;
}

// The table's code for a browser language tag such as "de-AT" (by its primary subtag), or null.
function tableLanguage(tag) {
  const code = languageAlias(String(tag).split("-")[0].toLowerCase());
  return Object.hasOwn(LANGUAGE_NAMES, code) ? code : null;
}

export function browserLanguage() {
  const tags = navigator.languages?.length ? navigator.languages : [navigator.language];
  for (const tag of tags) {
    const code = tableLanguage(tag);
    if (code !== null) return code;
  }
  return FALLBACK_LANGUAGE;
}

// The language the page came with beside English, or English alone.
export function pageLanguage() {
  return Object.keys(TEXTS).find((code) => code !== FALLBACK_LANGUAGE) ?? FALLBACK_LANGUAGE;
}

// A language's texts as the program serves them, or null when they cannot be had. Asked and
// awaited in the same turn as the choice, so the page switches whole or not at all and no other
// step can run in between; the program answers from memory on this computer, and the browser
// keeps the texts, asking again only whether they changed.
function fetchedTexts(code) {
  const request = new XMLHttpRequest();
  try {
    request.open("GET", `/texts/${encodeURIComponent(code)}.json`, false);
    request.send();
    if (request.status !== 200) return null;
    const texts = JSON.parse(request.responseText);
    return texts !== null && typeof texts === "object" && !Array.isArray(texts) ? texts : null;
  } catch {
    return null;
  }
}

// Whether the texts of `code` are at hand, fetching them when the page did not come with them.
export function loadTexts(code) {
  if (Object.hasOwn(TEXTS, code)) return true;
  if (!Object.hasOwn(LANGUAGE_NAMES, code)) return false;
  const texts = fetchedTexts(code);
  if (texts === null) return false;
  TEXTS[code] = texts;
  return true;
}

// One option per language, each in its own name and marked as that language for screen readers.
export function languageOptions() {
  return Object.keys(LANGUAGE_NAMES)
    .map((code) => ({ code, name: LANGUAGE_NAMES[code] }))
    .sort((a, b) => a.name.localeCompare(b.name, FALLBACK_LANGUAGE))
    .map(({ code, name }) => el("option", { value: code, lang: code }, name));
}
