// What the Authentication screen shows of sign-ins finished elsewhere: the
// last outcome per tab, and the tab whose card opens when another screen
// sends the user here.
import { create } from "zustand";

interface SignInState {
  outcomes: Record<string, string>;
  focusTabId: string | null;
  setOutcome: (tabId: string, message: string) => void;
  clearOutcome: (tabId: string) => void;
  focus: (tabId: string | null) => void;
}

const without = (outcomes: Record<string, string>, tabId: string) => {
  const { [tabId]: _gone, ...rest } = outcomes;
  return rest;
};

export const useSignInStore = create<SignInState>((set, get) => ({
  outcomes: {},
  focusTabId: null,
  setOutcome: (tabId, message) => {
    // An outcome stays until its card acts again, so the same text can come
    // twice: it goes first, so that whoever watches sees the second one too.
    if (get().outcomes[tabId] === message) set((s) => ({ outcomes: without(s.outcomes, tabId) }));
    set((s) => ({ outcomes: { ...s.outcomes, [tabId]: message } }));
  },
  clearOutcome: (tabId) => set((s) => ({ outcomes: without(s.outcomes, tabId) })),
  focus: (tabId) => set({ focusTabId: tabId }),
}));
