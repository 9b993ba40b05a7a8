// The library tab and the shell's hand-off of a library loop.
export { LibraryBrowser, LIBRARY_TEXTS, type LibraryBrowserProps } from './LibraryBrowser.tsx';
export { MiniWaveform } from './MiniWaveform.tsx';
export { extractFromLibrary, type LibraryHandoff } from './extract.ts';
export * from './releases.ts';
export { artworkUrl } from './artwork.ts';
export { maxPool, meanPool } from './waveform.ts';
export { corvelApiBase, previewAudioUrl, checkServiceBase } from './serviceAddress.ts';
export { libraryPreviewKeys } from './previewKeys.ts';
