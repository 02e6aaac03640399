// How many bytes `text` takes in UTF-8, the measure of Wi-Fi names, device names and addresses.
export const byteLength = (text) => new TextEncoder().encode(text).length;
