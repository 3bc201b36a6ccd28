// The language servers' client and the editor features it answers, loaded on their own
// when the first server starts (the page has no use for them before).
export { createLanguageClient } from './client.js';
export { registerProviders } from './providers.js';
