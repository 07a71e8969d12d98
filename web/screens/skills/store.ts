// The project's skill library, kept in browser storage under one key per
// project name. A change that cannot be saved is undone and its cause kept in
// `saveError`, so the page never shows a skill as saved when it is not.
import { create } from "zustand";
import { noteRecordWritten, reportStorageFailure } from "@/ui/storage-writes";
import { newSkillId, skillsStorageKey, type Skill } from "./skills";

export type SkillFields = Pick<Skill, "name" | "description" | "content" | "files" | "enabled">;

export interface SkillsState {
  skills: Skill[];
  selectedSkillId: string | null;
  currentProjectId: string;
  saveError: string | null;
  /** Gives the new skill's id, or null when it could not be saved. */
  addSkill: (fields: SkillFields) => string | null;
  updateSkill: (id: string, fields: Partial<SkillFields>) => void;
  removeSkill: (id: string) => void;
  selectSkill: (id: string | null) => void;
  toggleSkill: (id: string) => void;
  clearAllSkills: () => void;
  setCurrentProject: (id: string) => void;
  loadFromStorage: (id: string) => void;
  /** Gives the failure's text, or null when saved. */
  saveToStorage: () => string | null;
  dismissSaveError: () => void;
}

function describeSaveFailure(error: unknown): string {
  const name = error instanceof Error ? error.name : "";
  if (name === "QuotaExceededError" || /quota/i.test(String(error)))
    return "Not saved: browser storage is full. Remove skills or large files and try again.";
  return `Not saved: ${error instanceof Error ? error.message : String(error)}`;
}

export const useSkillsStore = create<SkillsState>()((set, get) => {
  /** Applies a change, saves it, and puts the old list back when saving fails. */
  const commit = (next: Partial<Pick<SkillsState, "skills" | "selectedSkillId">>): boolean => {
    const before = { skills: get().skills, selectedSkillId: get().selectedSkillId };
    set(next);
    const failure = get().saveToStorage();
    if (failure === null) {
      if (get().saveError) set({ saveError: null });
      return true;
    }
    set({ ...before, saveError: failure });
    return false;
  };
  const now = () => new Date().toISOString();
  const mapSkill = (id: string, change: (skill: Skill) => Skill) =>
    get().skills.map((skill) => (skill.id === id ? change(skill) : skill));

  return {
    skills: [],
    selectedSkillId: null,
    currentProjectId: "default",
    saveError: null,
    addSkill: (fields) => {
      const time = now();
      const skill: Skill = { ...fields, id: newSkillId(), createdAt: time, updatedAt: time };
      return commit({ skills: [...get().skills, skill], selectedSkillId: skill.id }) ? skill.id : null;
    },
    updateSkill: (id, fields) => {
      commit({ skills: mapSkill(id, (skill) => ({ ...skill, ...fields, updatedAt: now() })) });
    },
    removeSkill: (id) => {
      const { selectedSkillId } = get();
      commit({
        skills: get().skills.filter((skill) => skill.id !== id),
        selectedSkillId: selectedSkillId === id ? null : selectedSkillId,
      });
    },
    selectSkill: (id) => set({ selectedSkillId: id }),
    toggleSkill: (id) => {
      commit({ skills: mapSkill(id, (skill) => ({ ...skill, enabled: !skill.enabled, updatedAt: now() })) });
    },
    clearAllSkills: () => {
      commit({ skills: [], selectedSkillId: null });
    },
    setCurrentProject: (id) => set({ currentProjectId: id }),
    loadFromStorage: (id) => {
      let skills: Skill[] = [];
      try {
        const text = localStorage.getItem(skillsStorageKey(id));
        if (text) {
          const parsed: unknown = JSON.parse(text);
          if (Array.isArray(parsed)) skills = parsed as Skill[];
        }
      } catch (error) {
        console.error("[Skills] Failed to load from storage:", error);
      }
      set({ currentProjectId: id, skills, selectedSkillId: null, saveError: null });
    },
    saveToStorage: () => {
      const { currentProjectId, skills } = get();
      try {
        const text = JSON.stringify(skills);
        localStorage.setItem(skillsStorageKey(currentProjectId), text);
        noteRecordWritten(skillsStorageKey(currentProjectId), text);
        return null;
      } catch (error) {
        reportStorageFailure(skillsStorageKey(currentProjectId), error);
        return describeSaveFailure(error);
      }
    },
    dismissSaveError: () => set({ saveError: null }),
  };
});
