// The connection manager's views: the grouped list and the profile form.
export { ConnectionList } from './ConnectionList';
export { ConnectionForm } from './ConnectionForm';
export { accentColor, shortVersion } from './model';
