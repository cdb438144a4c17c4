  // --- image ------------------------------------------------------------------------------

  class Image extends Resource {
    static async new(rgba, width, height) {
      return new Image(await pluginInvoke("image", "new", { rgba: toImageArg(rgba), width, height }));
    }
    static async fromBytes(bytes) {
      return new Image(await pluginInvoke("image", "from_bytes", { bytes: toImageArg(bytes) }));
    }
    static async fromPath(path) {
      return new Image(await pluginInvoke("image", "from_path", { path }));
    }
    async rgba() {
      return new Uint8Array(await pluginInvoke("image", "rgba", { rid: this.rid }));
    }
    size() {
      return pluginInvoke("image", "size", { rid: this.rid });
    }
  }

  // An image argument is a resource id, a path, or the bytes themselves.
  function toImageArg(image) {
    if (image === null || image === undefined) return null;
    if (image instanceof Image) return image.rid;
    return image;
  }

  const image = freeze({ Image, toImageArg });

