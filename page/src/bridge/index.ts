export * from './nativeBridge';
export * from './nativeEvents';
export * from './base64';
export * from './startup';
export * from './fileDrops';
export * from './hostKeys';
