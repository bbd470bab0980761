// Rules of the Play screen that do not draw anything.

/** Shortest nick, in UTF-16 code units after trimming, that enables Play. */
export const MIN_NICK_LENGTH = 3;

/** Longest nick the input lets the player type or paste (UTF-16 code units). */
export const MAX_NICK_LENGTH = 16;

/**
 * The nick as sent to the game: white space removed from both ends. The
 * language's trim covers exactly the set that counts here (tab, LF, VT, FF,
 * CR, space, U+00A0, U+FEFF, U+2028, U+2029 and every space separator).
 * @param {string} nick
 */
export const trimNick = (nick) => String(nick ?? "").trim();

/** @param {string} nick @param {boolean} busy */
export const canPlay = (nick, busy) => !busy && trimNick(nick).length >= MIN_NICK_LENGTH;

export const STAGE_LABELS = Object.freeze({
  check: "Проверка файлов…",
  download: "Загрузка модов…",
  verify: "Проверка целостности…",
  done: "Готово",
});

/** @param {string} stage @returns {string} empty for a stage the page does not know */
export const stageLabel = (stage) =>
  Object.prototype.hasOwnProperty.call(STAGE_LABELS, stage) ? STAGE_LABELS[stage] : "";

/**
 * Share of files handled, as a whole percentage, halves rounded up. The
 * multiplication comes first so that an exact half (57 of 200) stays exact.
 * @param {number} current @param {number} total
 */
export const percentage = (current, total) =>
  total > 0 ? Math.round((current * 100) / total) : 0;

/** A rejection value as the page shows it. */
export const errorText = (err) => String(err);
