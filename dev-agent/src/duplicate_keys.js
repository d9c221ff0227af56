'use strict';
// JSON.parse keeps the last of two equal keys, so '{"enabled":true,"enabled":false}' would pause
// while a reader of the first key sees an allow. A request that says two things is refused
// instead; this finds such keys, at any depth, comparing them as decoded strings.

/**
 * @param {string} text JSON text that JSON.parse has already accepted
 * @returns {boolean} whether some object in it names a key twice
 */
function has_duplicate_keys(text) {
  const open = []; // per open container: the keys seen so far (object) or null (array)
  let expecting_key = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (c === '"') {
      const end = string_end(text, i);
      if (expecting_key) {
        const key = JSON.parse(text.slice(i, end + 1));
        const keys = open[open.length - 1];
        if (keys.has(key)) return true;
        keys.add(key);
        expecting_key = false;
      }
      i = end;
    } else if (c === '{') {
      open.push(new Set());
      expecting_key = true;
    } else if (c === '[') {
      open.push(null);
    } else if (c === '}' || c === ']') {
      open.pop();
    } else if (c === ',') {
      expecting_key = open[open.length - 1] !== null;
    }
  }
  return false;
}

/** The index of the quote that closes the string opening at `start`. */
function string_end(text, start) {
  let i = start + 1;
  while (text[i] !== '"') i += text[i] === '\\' ? 2 : 1;
  return i;
}

module.exports = { has_duplicate_keys };
