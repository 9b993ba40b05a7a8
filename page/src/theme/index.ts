export * from './themes';
export * from './ThemeMenu';
