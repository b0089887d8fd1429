/* Shows a world in a window; the mouse turns object 0 (the left button adds
 * the z turn), the viewer's keys work, Escape or closing the window quits.
 *   window WORLD_FOLDER [FRAMES] */
#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <viewer/engine.h>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: window WORLD_FOLDER [FRAMES]\n");
    return 2;
  }
  const long frames = argc == 3 ? atol(argv[2]) : 0; /* 0: until Escape */
  ve_engine* engine = ve_open();
  if (!engine || ve_load_folder(engine, argv[1]) != 0) {
    fprintf(stderr, "window: %s\n", engine ? ve_error(engine) : "cannot open the engine");
    return 1;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("viewer engine", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        3 * VE_WIDTH, 3 * VE_HEIGHT * 6 / 5, SDL_WINDOW_RESIZABLE);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC) : NULL;
  SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888,
                                                      SDL_TEXTUREACCESS_STREAMING, VE_WIDTH, VE_HEIGHT)
                                  : NULL;
  if (!texture) {
    fprintf(stderr, "window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetRelativeMouseMode(SDL_TRUE);
  int quit = 0;
  for (long frame = 0; !quit && (frames == 0 || frame < frames); ++frame) {
    int key = -1;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) quit = 1;
      /* One key an iteration, as the viewer's loop reads them. */
      if (event.type == SDL_KEYDOWN && key < 0 && event.key.keysym.sym < 256) key = event.key.keysym.sym;
    }
    if (key == 27) quit = 1;
    int dx, dy;
    const Uint32 buttons = SDL_GetRelativeMouseState(&dx, &dy);
    ve_input(engine, key, dx, dy, buttons & SDL_BUTTON_LMASK ? 1 : 0);
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, NULL, &pixels, &pitch) == 0) {
      ve_render_rgba(engine, pixels, pitch);
      SDL_UnlockTexture(texture);
    }
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, NULL, NULL);
    SDL_RenderPresent(renderer);
  }
  ve_close(engine);
  SDL_Quit();
  return 0;
}
