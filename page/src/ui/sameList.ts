// Whether two lists hold the very same items in the same order: how a kept
// result is recognised as still right for its inputs.
export const sameList = <T>(a: readonly T[], b: readonly T[]): boolean => a.length === b.length && a.every((x, i) => x === b[i]);
