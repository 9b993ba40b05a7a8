import logoUrl from '../../../resources/logo-cropped.png?url';

/** The maker's wordmark, 918 x 415 pixels, light on transparent. */
export const LOGO_URL: string = logoUrl;
