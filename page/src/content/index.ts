// Built-in content: the kits, starter loops and logo carried in the program,
// and the pack slugs the page shares with the library service.
export * from './kits';
export * from './starters';
export * from './logo';
export * from './library';
