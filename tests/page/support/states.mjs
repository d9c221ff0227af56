// Every state a person can find the page in, each with the steps that bring the freshly opened
// page (stub bridge, nothing answered yet) there and the headline it then shows. Shared by the
// accessibility audit, the keyboard tests and the pictures.
import { texts } from './harness.mjs';

const record = (phase, more = {}) => ({ nodeId: 'node-1', phase, enabled: false, enrolled: true, ...more });

export const page_states = [
  { name: 'checking', reach: async () => {}, phase: texts.checking, resume_enabled: false },
  { name: 'off', reach: (d) => d.resolve(0, record('paused')), phase: texts.off, resume_enabled: true },
  { name: 'stopping', reach: (d) => d.resolve(0, record('stopping', { activeOperations: 2 })),
    phase: texts.stopping, resume_enabled: false },
  { name: 'allowed', reach: (d) => d.resolve(0, record('ready', { enabled: true })),
    phase: texts.allowed, resume_enabled: false },
  { name: 'active', reach: (d) => d.resolve(0, record('active', { enabled: true, activeOperations: 1 })),
    phase: texts.active, resume_enabled: false },
  { name: 'unverified', reach: (d) => d.reject(0, 'Quarn agent is not running'),
    phase: texts.unverified, resume_enabled: false },
];

// Quit refused while operations still stop: the longest error line the page shows.
export const exit_refused = {
  name: 'exit-refused',
  reach: async (d) => {
    await d.resolve(0, record('stopping', { activeOperations: 2 }));
    await d.click('quit');
    await d.reject(1, texts.still_stopping);
  },
  phase: texts.unverified,
  resume_enabled: false,
};
